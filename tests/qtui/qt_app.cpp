// The system's font-configuration library keeps a cache block it never frees;
// it is not ours to fix, and the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
