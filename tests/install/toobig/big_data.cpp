// More data than the data segment holds beside the smallest heap and the start-up stack.
#include <oxbow/Runtime.h>

namespace {
volatile char Table[50000];
void Touch() { Table[0] = 1; }
}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"bigdata", "Too much data."}, Touch);
}
