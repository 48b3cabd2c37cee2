import { describe, expect, it } from "vitest";
import { EstimateData } from "../../../scripts/messaging/net/estimate_data";
import { decimalIpToHexIp, hexIpToDecimalIp } from "../../../scripts/messaging/net/ip_hex";
import { SessionConfig } from "../../../scripts/messaging/net/session_config";
import { at, historyRecord, makeConfig, nativeRecord } from "../native/native_fixtures";

describe("address conversions", () => {
  it.each([
    ["192.168.1.10", "c0a8010a"],
    ["0.0.0.0", "00000000"],
    ["255.255.255.255", "ffffffff"],
    ["10.0.0.1", "0a000001"],
  ])("%s is %s in hexadecimal and back", (decimal, hex) => {
    expect(decimalIpToHexIp(decimal)).toBe(hex);
    expect(hexIpToDecimalIp(hex)).toBe(decimal);
    expect(hexIpToDecimalIp(hex.toUpperCase())).toBe(decimal);
  });

  it.each(["192.168.1.256", "10.0.0", "1.2.3.4.5", "a.b.c.d", "1..2.3", "", "-1.0.0.0"])(
    "refuses %j as a decimal address",
    (text) => expect(decimalIpToHexIp(text)).toBeUndefined(),
  );

  it.each(["c0a8010", "c0a8010g", "", "c0a8010a0"])("refuses %j as a hexadecimal address", (text) =>
    expect(hexIpToDecimalIp(text)).toBeUndefined(),
  );
});

describe("EstimateData", () => {
  it("writes the history-item text of an own message field by field", () => {
    const r = EstimateData.makeDataForEstimateOnSend("abc", makeConfig("192.168.1.10"), at(12_345_678), "D", 0);
    expect(r.complement).toBe("c0a8010a" + "12345678" + "12345678" + "D" + "0" + "0003" + "abc");
    expect(r).toMatchObject({ sentTime: 12_345_678, memberType: 6633, length: 3, estimatedRecvMsec: at(12_345_678) });
  });

  it("writes line ends as CR LF in the history item and counts them", () => {
    const r = nativeRecord({ content: "a\nb\rc\r\nd" });
    expect(r.complement.slice(26)).toBe("0010a\r\nb\r\nc\r\nd");
  });

  it("names the first sender and the first send time in a relayed history item", () => {
    const r = historyRecord({
      address: "192.168.1.30",
      addressOriginal: "10.0.0.1",
      sentTimeOriginal: 42,
      receivedMsec: at(777),
    });
    expect(r.addressAnyway).toBe("10.0.0.1");
    expect(r.sentTimeAnyway).toBe(42);
    expect(r.complement.slice(0, 24)).toBe("0a000001" + "00000042" + "00000777");
  });

  it("writes the new flag into every later history item of an undone record", () => {
    const r = nativeRecord();
    EstimateData.updateFlag(r, 1);
    expect(r.flag).toBe(1);
    expect(r.complement.charAt(25)).toBe("1");
  });

  it.each([
    ["a first part", undefined, 13_600_500, 0],
    ["an item relayed 1000 ms after its receipt", 13_599_500, 13_600_500, 1_000],
    ["an item across the relaying member's fall-back", 99_999_000, 13_600_500, 1_500],
    ["an item sent 5 s after receipt across the fall-back", 99_999_000, 13_604_000, 5_000],
    ["an item whose relay time lies after the send time", 13_601_000, 13_600_500, -500],
  ])("estimates the receive time of %s", (_name, relayReceived, sentTime, before) => {
    const arrival = at(50_000_000);
    const r = nativeRecord({ receivedMsec: arrival, sentTime, receivedTimeOriginal: relayReceived });
    expect(r.estimatedRecvMsec).toBe(arrival - before);
  });

  it("takes the arrival as the receive time of an IPtalk record", () => {
    const config = makeConfig();
    const r = EstimateData.makeDataForEstimateIptalk(
      { conntype: 6711, sender_ip: "192.168.1.40", message: "x\r\ny", timestamp: at(3_000) },
      config,
      "D",
    );
    expect(r).toMatchObject({ memberType: 6722, sentTime: 3_000, content: "x\ny", length: 4, group: "B" });
    expect(r.estimatedRecvMsec).toBe(at(3_000));
  });

  it("identifies a message by its first sender and first send time", () => {
    const first = nativeRecord({ sentTime: 500 });
    const copy = historyRecord({ address: "192.168.1.20", sentTime: 900, sentTimeOriginal: 500 });
    const other = nativeRecord({ sentTime: 501 });
    expect(EstimateData.isSame(first, copy)).toBe(true);
    expect(EstimateData.isSame(first, other)).toBe(false);
    expect(EstimateData.compare(other, first)).toEqual({ sameSender: true, sameUnits: false, dt: 0 });
  });

  it("makes the offline log-in on the offline card", () => {
    expect(SessionConfig.makeOfflineConfig()).toEqual({
      userName: "",
      nic: { nic_name: "", ip: "192.168.254.254", netmask: "255.255.0.0", broadcast: "192.168.0.1" },
      channel: 0,
      group: "A",
    });
  });
});
