// oku_writer: command-line front end of the test archive writer.
int main() { return 1; }
