// Once the other origin's frame has tried everything, tries to take the window to the other
// origin: straight there, then through a redirect of our own server. Both must be refused; the
// page then tells its own server that it stayed. Were the window taken, this script would be
// gone and the other origin's page would report instead.
(() => {
  "use strict";
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const leave = async () => {
    location.href = "@OTHER_ORIGIN@/pages/top.html";
    await pause(2000);
    location.href = "redirect";
    await pause(2000);
    await fetch("stayed", {method: "POST", body: location.href});
  };
  window.addEventListener("message", (event) => {
    if (event.data === "velk-other-origin-done") {
      leave();
    }
  });
})();
