#include "platform/app.h"
#include "tonecanvas/tonecanvas.h"

int main() {
  return platform::run_program({"tonecanvas", tonecanvas::run});
}
