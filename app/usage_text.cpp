/*
 * Holds the help and version texts as string literals joined at compile time. The preprocessor
 * picks one set of macros for Windows or another for every other system, and helpText splices that
 * set between its fixed lines, so both branches must define the same names. Both functions return
 * views of literals, which last as long as the program and need no freeing.
 */
#include "app/usage_text.h"

namespace skeldarn {

#ifdef _WIN32
// Stands right after "--check | " in the usage lines, so it starts without a bar and brings no
// line end.
#define SKELDARN_HELP_OPTIONS "--help | /? | --version"
#define SKELDARN_SCREEN "console"
// The description starts after 17 characters, as in the other option rows: here two blanks, ten
// characters of words and five blanks.
#define SKELDARN_HELP_LINE "  --help, /?     show this text (/help too)\n"
// Finishes the sentence that helpText leaves open at "always 0 unless", so it has to begin with
// that condition. Its last line end closes the paragraph, and the "\n" after the splice makes the
// blank line.
#define SKELDARN_WORDS \
  "--exit-status is given. Words that do not start with \"-\" are ignored, except\n" \
  "/? and /help, and so is every word after \"--\"; any other word that is not an\n" \
  "option below is refused (exit status 2), as is a word that starts with a dash\n" \
  "that only looks like a hyphen (an en or em dash, a minus sign).\n"
#define SKELDARN_MANUAL_LINE "More in the manual: MANUAL.TXT, in the folder of skeldarn.exe\n"
#else
#define SKELDARN_HELP_OPTIONS "--help | --version"
#define SKELDARN_SCREEN "terminal"
#define SKELDARN_HELP_LINE "  --help         show this text\n"
// The same paragraph without the slash words, which are no options here, and wrapped anew for its
// shorter text.
#define SKELDARN_WORDS \
  "--exit-status is given. Words that do not start with \"-\" are ignored, and\n" \
  "so is every word after \"--\"; any other word that is not an option below is\n" \
  "refused (exit status 2), as is a word that starts with a dash that only looks\n" \
  "like a hyphen (an en or em dash, a minus sign).\n"
#define SKELDARN_MANUAL_LINE "More in the manual page: man skeldarn\n"
#endif

// Adjacent literals join with nothing between them, so each piece must carry its own line end. The
// sample error line shows the exact bytes of a record: its double blanks and the blank before its
// line end have to survive any reformatting.
std::string_view helpText() {
  return "Usage: skeldarn [--exit-status]\n"
      "       skeldarn --check | " SKELDARN_HELP_OPTIONS "\n"
      "\n"
      "A batch job for scripts and schedulers. A run reads three paths from\n"
      "SKELDARN.CFG in the working directory (the source file, the target list and\n"
      "the activity log), takes the second field of the source file as the identity,\n"
      "and for every line of SKELDARN.DAT equal to it appends the identity to the\n"
      "target list and a dated line to the activity log. A run clears the screen.\n"
      "\n"
      "A failed run appends one line to SKELDARN.ERR, written exactly so (the error\n"
      "number between two blanks on each side, a blank at the end):\n"
      "\n"
      "Error  53  on line  0 \n"
      "\n"
      "When even that cannot be written, a fatal report goes to the " SKELDARN_SCREEN ", or to\n"
      "standard error without one. The exit status of a run is always 0 unless\n"
      SKELDARN_WORDS
      "\n"
      "  --exit-status  make the run's exit status tell how it ended: 0 nothing was\n"
      "                 recorded, 1 an error was recorded in SKELDARN.ERR (and one\n"
      "                 line on standard error says which, and where), 2 the fatal\n"
      "                 report\n"
      "  --check        report what a run here would do, without doing it: nothing\n"
      "                 is written (exit status as a run's with --exit-status: 0 a\n"
      "                 run would succeed, 1 it would record an error, 2 it would\n"
      "                 show the fatal report; 3 the check could not be made)\n"
      SKELDARN_HELP_LINE
      "  --version      show the version, the copyright and the licence\n"
      "\n" SKELDARN_MANUAL_LINE;
}

// The holder and the licence as packaging/copyright gives them.
std::string_view versionText() {
  // SKELDARN_VERSION has to expand to a string literal, as it is joined with its neighbours; a
  // bare number would not compile.
  return "skeldarn " SKELDARN_VERSION "\n"
      "Copyright (C) 2026 the skeldarn maintainers.\n"
      "License: All rights reserved by the skeldarn maintainers. This package may be\n"
      "installed and used by the organisations that the maintainers supply it to;\n"
      "ask the maintainers for any other use.\n";
}

}  // namespace skeldarn
