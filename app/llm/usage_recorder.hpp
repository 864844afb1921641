#pragma once
// The application's usage recorder of the LLM layer: every model request's usage row and AI status
// go through it.
namespace corvane::app {

class App;

// Installs the recorder into the state's usage hook (once; a second installation is dropped).
// Nothing happens before the state is managed.
void install_usage_recorder(const App& app);

}  // namespace corvane::app
