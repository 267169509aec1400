// The reference of the --help benchmark (bench/startup.cpp): a C++ program
// that only starts, prints a line and exits, with the standard library alone.
#include <iostream>

int main() { std::cout << "usage\n"; }
