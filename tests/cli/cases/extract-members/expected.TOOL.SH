echo cafi
