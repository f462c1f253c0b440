int main() { return 0; }  // placeholder until the benchmark is written
