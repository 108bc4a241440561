#include "linecanvas/linecanvas.h"
#include "platform/app.h"

int main() {
  return platform::run_program({"linecanvas", linecanvas::run});
}
