#include "app/entry.h"

int main(int argc, char** argv) { return player::playerMain(argc, argv); }
