#include "app/main_run.h"
#include "platform/system_os.h"

int main() {
  skeldarn::SystemOs os;
  skeldarn::RunState run(os);
  skeldarn::runProgram(run);
}
