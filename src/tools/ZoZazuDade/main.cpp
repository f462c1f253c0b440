int main() { return 0; }  // placeholder until the entry point is written
