// A library named like the engine that lacks its export, for the start-up
// test: the program must refuse it and exit with -1.
extern "C" __declspec(dllexport) int velmoraNotTheEngine(void) { return 0; }
