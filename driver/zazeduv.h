// ZAZEDUV, the conversion driver: the program's whole run. It reads no
// arguments and nothing from the keyboard, follows zazeduv.cnf, PCBOARD.DAT,
// CNAMES and each conference's DIR.LST, and converts every directory's
// listing source into its DIR listing file. It never returns: the run ends
// with the closing line and exit status 0, or with an abort block.
#pragma once

namespace driver {

[[noreturn]] void ZAZEDUV();

}  // namespace driver
