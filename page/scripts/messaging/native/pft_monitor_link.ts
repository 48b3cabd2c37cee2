// Where the pre-formatted text views go: the PFT monitor pane registers the
// receiver; the member list (views of the members) and the network manager
// (the own editors' view) hand their records over here. Until a receiver is
// registered the views go nowhere.

// A view as the PFT monitor shows it: whose text it is, the lines above the
// reader's caret line, and the caret line with the lines below it.
export interface PftMonitorRecord {
  name?: string;
  pftAbove?: string;
  pftBelow?: string;
}

export type PftMonitorReceiver = (record: PftMonitorRecord) => void;

let receiver: PftMonitorReceiver | null = null;

export namespace PftMonitorLink {
  // Replaces the receiver; returns the way to remove it again.
  export function register(next: PftMonitorReceiver): () => void {
    receiver = next;
    return () => {
      if (receiver === next) receiver = null;
    };
  }

  export function update(record: PftMonitorRecord): void {
    receiver?.(record);
  }
}
