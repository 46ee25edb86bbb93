// SPDX-License-Identifier: Apache-2.0
// The example hosts import as client modules: a program that imports one
// asks both helpers (without a display) through it and prints one JSON
// line. Imported, a host runs nothing of its own, so that line is all the
// output. The pixel's middle lies half a point left of the primary display's
// corner, which rounds as pokelet rounds positions, away from zero.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tests/host/example_hosts.h"
#include "tests/support/shell.h"

namespace {

using host_test::ExampleHost;

struct ModuleUse {
    ExampleHost host;
    const char* program;
};

void PrintTo(const ModuleUse& use, std::ostream* out) {
    *out << use.host.name;
}

const ModuleUse kUses[] = {
    {host_test::kPythonHost,
     "import json, sys\n"
     "sys.path.insert(0, '" EXAMPLE_DIR "')\n"
     "import host\n"
     "out = {}\n"
     "with host.Helper('" PEERLET_PROGRAM "') as peerlet, "
     "host.Helper('" POKELET_PROGRAM "') as pokelet:\n"
     "    out['programs'] = [peerlet.request('version')['program'],\n"
     "                       pokelet.request('version')['program']]\n"
     "    try:\n"
     "        peerlet.request('displays')\n"
     "    except host.HelperError as e:\n"
     "        out['error'] = e.code\n"
     "out['pointer'] = host.image_to_pointer(\n"
     "    {'x': -100, 'y': 0, 'width': 100, 'height': 100}, (100, 100), (99, 0))\n"
     "print(json.dumps(out))\n"},
    {host_test::kNodeHost,
     "import * as host from 'file://" EXAMPLE_HOST_MJS "';\n"
     "const out = {};\n"
     "const peerlet = new host.Helper('" PEERLET_PROGRAM "');\n"
     "const pokelet = new host.Helper('" POKELET_PROGRAM "');\n"
     "out.programs = [(await peerlet.request('version')).program,\n"
     "                (await pokelet.request('version')).program];\n"
     "try {\n"
     "  await peerlet.request('displays');\n"
     "} catch (e) {\n"
     "  if (e instanceof host.HelperError) out.error = e.code;\n"
     "}\n"
     "await Promise.all([peerlet.close(), pokelet.close()]);\n"
     "out.pointer = host.imageToPointer(\n"
     "    {x: -100, y: 0, width: 100, height: 100}, {width: 100, height: 100}, [99, 0]);\n"
     "console.log(JSON.stringify(out));\n"},
};

class ExampleModule : public testing::TestWithParam<ModuleUse> {};

TEST_P(ExampleModule, AsksBothHelpersThroughTheImportedHost) {
    const ExampleHost& host = GetParam().host;
    const std::string interpreter = host_test::interpreterOf(host);
    if (interpreter.empty()) {
        GTEST_SKIP() << host.name << " is not installed (not on PATH): " << host.script
                     << " is not run";
    }
    auto run = host_test::shell(
        "exec " + interpreter + " " + host.fromInput + " <<'END'\n" + GetParam().program + "END",
        {"DISPLAY="});
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(test_support::lines(run.out).size(), 1u) << run.out;
    EXPECT_EQ(nlohmann::json::parse(run.out),
              (nlohmann::json{{"programs", {"peerlet", "pokelet"}},
                              {"error", "permission_missing:screenRecording"},
                              {"pointer", {-1, 1}}}));
}

std::string hostName(const testing::TestParamInfo<ModuleUse>& param) {
    return param.param.host.name;
}

INSTANTIATE_TEST_SUITE_P(Hosts, ExampleModule, testing::ValuesIn(kUses), hostName);

}  // namespace
