#include "console/ConsoleEngine.h"

namespace {
ConsoleEngineFactory& factory() {
    static ConsoleEngineFactory f;
    return f;
}
} // namespace

void SetConsoleEngineFactory(ConsoleEngineFactory f) { factory() = std::move(f); }

ConsoleEngine* CreateConsoleEngine(QObject* parent) { return factory() ? factory()(parent) : nullptr; }
