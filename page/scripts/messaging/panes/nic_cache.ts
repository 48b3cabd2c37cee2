// The network cards of the last listing, which the log-in offers.
import { ExApi, type NicRecord } from "../../frame/ex_api";

let kept: NicRecord[] = [];

const copies = (nics: readonly NicRecord[]): NicRecord[] => nics.map((nic) => ({ ...nic }));

export namespace NicCache {
  // Lists the cards anew and keeps the list; gives copies of its records. A
  // refusal of the host passes to the caller, and the kept list stays.
  export async function update(): Promise<NicRecord[]> {
    kept = copies(await ExApi.enumerateNics());
    return copies(kept);
  }

  // The list of the last listing that succeeded (empty before the first).
  export function last(): NicRecord[] {
    return copies(kept);
  }
}
