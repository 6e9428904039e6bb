/* A library of the engine tests without the plug-in entry point. */
int VantrelTestNothing(void) { return 0; }
