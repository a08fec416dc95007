#include "app/entry.h"

int playerMain(int, char**) { return 0; }
