// Does nothing for a minute: a process for the tests of ending processes by
// name to find and end.
#include <windows.h>

int main() {
  Sleep(60000);
  return 0;
}
