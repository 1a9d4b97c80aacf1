// The end-of-game summary: asks the helper for the match, shows its duration and zone, then
// asks for the window to be shown. The answer also carries the account's ticket; this page
// has no use for it, and it never reaches the page's text or the log.
(() => {
  "use strict";

  // The launcher site's match record, beside its score-detail page.
  const recordUrl = "https://www.lumora.example/helper/velk/match-record/";

  const bridge = window.tarnis;

  // The service's answer text, or a rejection when the page runs outside the helper.
  const call = (name, body) =>
    bridge ? bridge.callService(name, body) : Promise.reject(new Error("no helper bridge"));

  const log = (text) => {
    call("Srv_VELKEogStat_WebLog", JSON.stringify({log: `[eog_page] ${text}`})).catch(() => {});
  };

  const parse = (text) => {
    try {
      const value = JSON.parse(text);
      return value && typeof value === "object" ? value : null;
    } catch {
      return null;
    }
  };

  const twoDigits = (n) => String(n).padStart(2, "0");

  // Seconds as mm:ss; a match beyond an hour keeps counting minutes.
  const duration = (start, end) => {
    if (!Number.isFinite(start) || !Number.isFinite(end) || start <= 0 || end < start) {
      return "--:--";
    }
    const seconds = Math.floor(end - start);
    return `${twoDigits(Math.floor(seconds / 60))}:${twoDigits(seconds % 60)}`;
  };

  // Fills the summary and answers what it shows.
  const show = (match) => {
    const shown = {
      duration: duration(Number(match.start_time), Number(match.end_time)),
      zone: Number.isInteger(Number(match.account_type)) && Number(match.account_type) > 0
        ? String(Number(match.account_type))
        : "-",
    };
    document.getElementById("duration").textContent = shown.duration;
    document.getElementById("zone").textContent = shown.zone;
    return shown;
  };

  const start = async () => {
    try {
      const match = parse(await call("Srv_VELKEogStat_WebInit", "{}"));
      if (match) {
        const shown = show(match);
        log(`shown, duration: ${shown.duration}, zone: ${shown.zone}`);
      } else {
        log("init, no answer");
      }
      await call("Srv_VELKEogStat_ShowView", "{}");
    } catch (error) {
      console.error(error);
    }
  };

  document.getElementById("close").addEventListener("click", () => {
    log("close");
    call("Srv_VELKEogStat_CloseView", "{}").catch(() => {});
  });

  document.getElementById("record").addEventListener("click", (event) => {
    event.preventDefault();
    log("open match record");
    call("Srv_VELKEogStat_JumpRecord", JSON.stringify({url: recordUrl})).catch(() => {});
  });

  start();
})();
