import { describe, expect, it } from "vitest";
import { Disposables } from "../../scripts/frame/disposables";
import { forward, seam, unsetSeams } from "../../scripts/frame/seam";

describe("seam", () => {
  it("fails with its name until set, takes each set at the next use, and undoes sets in turn", () => {
    const peers = seam<{ name(): string }>("Test.peers");
    expect(() => peers.get()).toThrow("Test.peers : not handed over");
    expect(unsetSeams()).toContain("Test.peers");
    // A class that took the peers at construction still reads the later set.
    const taken = forward(peers);
    const undoFirst = peers.set({ name: () => "first" });
    expect(taken.name()).toBe("first");
    const undoSecond = peers.set({ name: () => "second" });
    expect(taken.name()).toBe("second");
    undoSecond();
    expect(peers.get().name()).toBe("first");
    undoFirst();
    expect(peers.isSet).toBe(false);
    expect(() => taken.name()).toThrow("Test.peers : not handed over");
  });

  it("starts from its default, and runs its change hook at each set and undo", () => {
    let changes = 0;
    const clock = seam<() => number>("Test.clock", { initial: () => 1, onChange: () => changes++ });
    expect(unsetSeams()).not.toContain("Test.clock");
    expect(clock.get()()).toBe(1);
    const undo = clock.set(() => 2);
    expect([clock.get()(), changes]).toEqual([2, 1]);
    undo();
    expect([clock.get()(), changes]).toEqual([1, 2]);
  });
});

describe("Disposables", () => {
  it("undoes what was added once, in order, listeners included", () => {
    const undone: string[] = [];
    const target = new EventTarget();
    const heard: string[] = [];
    const disposables = new Disposables();
    expect(disposables.isEmpty).toBe(true);
    disposables.add(() => undone.push("a"));
    disposables.listen(target, "ping", (event) => heard.push(event.type));
    disposables.add(() => undone.push("b"));
    target.dispatchEvent(new Event("ping"));
    disposables.dispose();
    disposables.dispose();
    target.dispatchEvent(new Event("ping"));
    expect({ undone, heard, empty: disposables.isEmpty }).toEqual({ undone: ["a", "b"], heard: ["ping"], empty: true });
  });
});
