#include "app/usage_text.h"

namespace skeldarn {

std::string_view helpText() {
  return "Usage: skeldarn [--check | --help | --version]\n"
         "\n"
         "A batch job for scripts and schedulers. A run reads three paths from\n"
         "SKELDARN.CFG in the working directory (the source file, the target list and\n"
         "the activity log), takes the second field of the source file as the identity,\n"
         "and for every line of SKELDARN.DAT equal to it appends the identity to the\n"
         "target list and a dated line to the activity log. A run clears the screen.\n"
         "\n"
         "The exit status of a run is always 0. A failed run appends one line,\n"
         "\"Error <number> on line 0\", to SKELDARN.ERR; when even that cannot be\n"
         "written, a fatal report goes to the terminal, or to standard error without one.\n"
         "Other arguments are ignored.\n"
         "\n"
         "  --check    report what a run here would do, without doing it: nothing is\n"
         "             written (exit status 0: a run would succeed, 1: it would record\n"
         "             an error, 2: the check could not be made)\n"
         "  --help     show this text\n"
         "  --version  show the version\n"
         "\n"
         "More in the manual page: man skeldarn\n";
}

std::string_view versionText() { return "skeldarn " SKELDARN_VERSION "\n"; }

}  // namespace skeldarn
