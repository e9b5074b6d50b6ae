// varnel: the desktop program.
#include "app/desktop/startup.h"

int main(int argc, char** argv) {
  return desktopMain(argc, argv);
}
