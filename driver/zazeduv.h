#pragma once
namespace driver {
[[noreturn]] void ZAZEDUV();
}
