// The end-of-game summary: asks the helper for the match, shows its duration and zone and the
// match's decorated pictures (served by the helper on the loopback address), then asks for the
// window to be shown. A picture the helper finishes later arrives in a broadcast with the
// whole list. The answer also carries the account's ticket; this page has no use for it, and
// it never reaches the page's text or the log.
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

  const picturesBroadcast = "VELKEogStat_Pictures";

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

  // Only the helper's own image server, on the loopback address, is asked for pictures.
  const servedByHelper = (url) => {
    try {
      const parsed = new URL(url);
      return parsed.protocol === "http:" && parsed.hostname === "127.0.0.1";
    } catch {
      return false;
    }
  };

  // The list's JSON text as the helper sends it; anything else lists nothing.
  const pictureList = (text) => {
    let list = null;
    try {
      list = JSON.parse(text);
    } catch {
      return [];
    }
    return Array.isArray(list)
      ? list.filter((p) => p && typeof p.url === "string" && servedByHelper(p.url))
      : [];
  };

  const pictureItem = (picture) => {
    const item = document.createElement("li");
    const image = document.createElement("img");
    image.alt = "";
    image.src = picture.url;
    const text = document.createElement("div");
    text.className = "picture-text";
    const caption = document.createElement("span");
    caption.className = "picture-caption";
    caption.textContent = typeof picture.caption === "string" ? picture.caption : "";
    caption.title = caption.textContent;
    const kills = document.createElement("span");
    kills.className = "picture-kills";
    kills.textContent = Number.isInteger(picture.kills) ? `${picture.kills} 杀 kills` : "";
    text.append(caption, kills);
    item.append(image, text);
    return item;
  };

  // Newest first, as listed. Once every thumbnail has loaded or failed, the page logs how many
  // loaded and marks its root element (data-pictures="settled") for whoever watches it.
  let shownList = "";
  const showPictures = (text) => {
    const pictures = pictureList(text);
    const key = JSON.stringify(pictures);
    if (key === shownList) {
      return;
    }
    shownList = key;
    document.body.classList.toggle("with-pictures", pictures.length > 0);
    document.getElementById("pictures").hidden = pictures.length === 0;
    const items = pictures.map(pictureItem);
    document.getElementById("picture-list").replaceChildren(...items);
    if (pictures.length === 0) {
      return;
    }
    delete document.documentElement.dataset.pictures;
    const images = items.map((item) => item.querySelector("img"));
    Promise.all(images.map((image) => image.decode().then(() => true, () => false)))
      .then((loaded) => {
        if (shownList !== key) {
          return;
        }
        document.documentElement.dataset.pictures = "settled";
        log(`pictures: ${pictures.length} listed, ${loaded.filter(Boolean).length} loaded`);
      });
  };

  const start = async () => {
    try {
      // Before the list is asked for, so that no later picture goes unheard.
      if (bridge) {
        await bridge.onBroadcast(picturesBroadcast, showPictures).catch(() => {});
      }
      const match = parse(await call("Srv_VELKEogStat_WebInit", "{}"));
      if (match) {
        const shown = show(match);
        showPictures(typeof match.pictures === "string" ? match.pictures : "[]");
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
