// The input monitor: a row for each member who is logged in.

import { waitFor } from "../processes.mjs";

/** @typedef {import("../instance.mjs").Instance} Instance */
/** @typedef {{ name: string, input: string, state: string, ip: string }} MonitorRow */

export class InputMonitor {
  /** @param {Instance} inst */
  constructor(inst) {
    this.inst = inst;
  }

  /**
   * The member rows of the input monitor as shown.
   * @returns {Promise<MonitorRow[]>}
   */
  rows() {
    return this.inst.run(
      `return Array.from(document.querySelectorAll("#monitor-table tr")).slice(1).map((row) => {
         const [name, input, state, ip] = Array.from(row.cells, (cell) => cell.textContent);
         return { name, input, state, ip };
       });`,
    );
  }

  /**
   * Waits until the input monitor lists exactly the instances `others`, by their addresses.
   * @param {Instance[]} others
   */
  waitToList(others, { timeoutMs = 60000 } = {}) {
    const expected = JSON.stringify(others.map((o) => o.member.ip).sort());
    const listed = async () => JSON.stringify((await this.rows()).map((r) => r.ip).sort()) === expected;
    return waitFor(`${this.inst.name}'s monitor to list the others`, listed, { timeoutMs });
  }

  /** The input monitor's pane colour as the page draws it ("rgb(0, 128, 128)"). */
  background() {
    return this.inst.run("return getComputedStyle(document.getElementById('monitor-body')).backgroundColor");
  }
}
