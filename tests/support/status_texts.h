// The record file service's answers as statusText() shows them.
#pragma once

#include <string>

namespace testing_support {

// The text is the two status characters, then the return value; after a first character '9', the
// second is shown as a byte number, so '9' with byte 18 reads "9/18 ret 18".
inline const std::string kOk = "00 ret 0";
inline const std::string kEnd = "10 ret 0";
inline const std::string kNoRoom = "9/7 ret 7";
inline const std::string kNotFound = "9/13 ret 13";
inline const std::string kBadLastLine = "9/18 ret 18";
inline const std::string kHostFailure = "9/30 ret 30";
inline const std::string kRefused = "9/37 ret 37";
inline const std::string kCloseNotOpen = "9/142 ret 142";
inline const std::string kReadNotInput = "9/147 ret 147";
inline const std::string kWriteNotOutput = "9/148 ret 148";

}  // namespace testing_support
