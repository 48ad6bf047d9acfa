// Quelto's entry point.
#include <cstdio>

int main() {
  std::puts("Quelto");
  return 0;
}
