// The download of the text so far, as a plain text file named by the time it was taken.

const FILE_NAME = "captions";

// captions-2025-05-01-1430.txt
export function downloadName(now: Date): string {
  const pad = (n: number) => (n < 10 ? "0" : "") + String(n);
  return (
    FILE_NAME +
    "-" +
    String(now.getFullYear()) +
    "-" +
    pad(now.getMonth() + 1) +
    "-" +
    pad(now.getDate()) +
    "-" +
    pad(now.getHours()) +
    pad(now.getMinutes()) +
    ".txt"
  );
}

export function downloadText(name: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: "text/plain;charset=utf-8" }));
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}
