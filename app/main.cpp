#include "app/run_state.h"
#include "platform/posix_os.h"

int main() {
  skeldarn::PosixOs os;
  skeldarn::RunState run(os);
  skeldarn::runProgram(run);
}
