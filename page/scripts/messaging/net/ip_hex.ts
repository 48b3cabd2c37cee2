// IPv4 addresses as the 8 hexadecimal digits of the history items.

// "c0a8010a" → "192.168.1.10"; undefined when a pair is not hexadecimal.
export function hexIpToDecimalIp(text: string): string | undefined {
  if (text.length !== 8) return undefined;
  const parts: number[] = [];
  for (let i = 0; i < 8; i += 2) {
    const pair = text.slice(i, i + 2);
    if (!/^[0-9A-Fa-f]{2}$/.test(pair)) return undefined;
    parts.push(parseInt(pair, 16));
  }
  return parts.join(".");
}

// "192.168.1.10" → "c0a8010a"; undefined unless four whole numbers 0..255.
export function decimalIpToHexIp(text: string): string | undefined {
  const parts = text.split(".");
  if (parts.length !== 4) return undefined;
  let hex = "";
  for (const part of parts) {
    if (!/^[0-9]{1,3}$/.test(part)) return undefined;
    const n = Number(part);
    if (n > 255) return undefined;
    hex += n.toString(16).padStart(2, "0");
  }
  return hex;
}
