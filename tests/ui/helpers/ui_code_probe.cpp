// A program with code of the window layer linked in statically and no UI library: the service
// check must find the layer's symbols in it (the check's own test).
#include <cstdio>

#include "ui/Graphics.h"

int main() { return std::printf("%d\n", vantrel::GetSysColor(vantrel::COLOR_WINDOW)) < 0 ? 1 : 0; }
