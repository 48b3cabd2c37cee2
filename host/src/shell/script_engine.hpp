#pragma once

namespace tavuro::shell {

// Call first, before GTK and WebKit start: the page's script is to run in
// JavaScriptCore's interpreter, without its JIT compilers (the environment
// variable JSC_useJIT=0, which the web process inherits), unless the
// environment names JSC_useJIT already. Logs which.
void interpret_page_script();

}  // namespace tavuro::shell
