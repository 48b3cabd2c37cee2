// The page's map of host commands (frame/host_commands.ts) against the
// host's registrations: a name misspelt on either side would otherwise show
// only at run time, as "command {name} not found". The program's own
// commands (host/src/main/commands.cpp) must match name for name; every
// framework service the page calls must be one the host serves (the host
// serves more of them than the page uses).
import { readFileSync } from "node:fs";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const root = new URL("../../../", import.meta.url);
const read = (path: string) => readFileSync(new URL(path, root), "utf8");

// The member names of the interface HostCommands.
function pageCommandNames(): string[] {
  const file = ts.createSourceFile(
    "host_commands.ts",
    read("page/scripts/frame/host_commands.ts"),
    ts.ScriptTarget.Latest,
  );
  const map = file.statements.find(
    (s): s is ts.InterfaceDeclaration => ts.isInterfaceDeclaration(s) && s.name.text === "HostCommands",
  );
  if (map === undefined) throw new Error("interface HostCommands not found");
  return map.members.map((m) => {
    if (m.name === undefined || !(ts.isIdentifier(m.name) || ts.isStringLiteral(m.name))) {
      throw new Error(`a member of HostCommands without a plain name: ${m.getText(file)}`);
    }
    return m.name.text;
  });
}

// The names a host source registers: the first argument of a bridge's add
// or add_deferred, the name after the bridge handed to a registering helper
// (add_path_op(bridge, "path.normalize", ...)), and the names of the tables
// that a loop registers ({"window.show", ...}).
function hostRegisteredNames(path: string, withTables: boolean): Set<string> {
  const source = read(path);
  const patterns = [/\bbridge\s*\.\s*add(?:_deferred)?\s*\(\s*"([^"]+)"/g, /\(\s*bridge\s*,\s*"([^"]+)"/g];
  if (withTables) patterns.push(/\{\s*"([a-z_]+\.[a-z_]+)"\s*,/g);
  return new Set(patterns.flatMap((p) => [...source.matchAll(p)].map((m) => m[1]!)));
}

const SERVICE_SOURCES = [
  "host/src/main/services.cpp",
  "host/src/shell/window_services.cpp",
  "host/src/shell/desktop_services.cpp",
];

// The names of one side that the other lacks.
const missing = (names: Iterable<string>, among: Set<string>) => [...names].filter((n) => !among.has(n)).sort();

describe("the page's host commands and the host's table", () => {
  const page = pageCommandNames();
  // A service is named "{area}.{name}"; a command of the program has no dot.
  const pageCommands = new Set(page.filter((n) => !n.includes(".")));
  const pageServices = page.filter((n) => n.includes("."));

  it("name the same commands of the program on both sides", () => {
    const host = hostRegisteredNames("host/src/main/commands.cpp", false);
    // The parse found the table at all (the fourteen of the command bridge
    // and the session logs' five).
    expect(host.size).toBeGreaterThanOrEqual(19);
    expect({
      "registered by the host, missing in the page's map": missing(host, pageCommands),
      "in the page's map, not registered by the host": missing(pageCommands, host),
    }).toEqual({
      "registered by the host, missing in the page's map": [],
      "in the page's map, not registered by the host": [],
    });
  });

  it("call only framework services that the host serves", () => {
    const host = new Set(SERVICE_SOURCES.flatMap((path) => [...hostRegisteredNames(path, true)]));
    expect(pageServices.length).toBeGreaterThan(0);
    expect(missing(pageServices, host)).toEqual([]);
  });
});
