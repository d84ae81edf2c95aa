#include "driver/zazeduv.h"
#include "textfile/console.h"
namespace driver {
void ZAZEDUV() { textfile::stopRun(0); }
}
