// cfgtool48 / cfgtool41: the console registry configuration utility. The
// build names the variant (CFGTOOL_NAME, CFGTOOL_VARIANT).
#include <cstdio>

#include "regtool/tool.h"

int main(int argc, char** argv) {
    const regtool::ToolIdentity identity{CFGTOOL_NAME, CFGTOOL_VARIANT};
    const regtool::ToolResult result =
        regtool::RunTool({argv, static_cast<std::size_t>(argc < 0 ? 0 : argc)}, identity);
    if (!result.output.empty()) {
        std::fwrite(result.output.data(), 1, result.output.size(), stdout);
        std::fflush(stdout);
    }
    return result.exitCode;
}
