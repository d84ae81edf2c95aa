#include "driver/zazeduv.h"

int main() {
  driver::ZAZEDUV();
}
