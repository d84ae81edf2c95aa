// The name a DIR listing file has while it is written.
#pragma once

namespace textfile {

// A DIR listing file NAME is written as the temporary file ".NAME" + this
// mark + the process id (and "-N" on a clash) in its folder until its close.
constexpr char kTemporaryMark[] = ".zazeduv-";

}  // namespace textfile
