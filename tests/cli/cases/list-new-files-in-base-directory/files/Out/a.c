/* Fixture copied under Out into the case's working folder before the program runs. */
x
