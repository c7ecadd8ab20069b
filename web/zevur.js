// The caller's side of the page: an 80 x 25 terminal whose keys go to the
// door and whose screen shows what the door sends. The WebSocket is the
// page's own server (ws: from http:, wss: from https:, the same path), so
// the page works behind TLS as without it.
(function () {
  "use strict";
  const status = document.getElementById("status");
  const term = new Terminal({
    cols: 80,
    rows: 25,
    convertEol: false,
    cursorBlink: true,
    fontFamily: "monospace",
    theme: { background: "#000000", foreground: "#aaaaaa" },
  });
  term.open(document.getElementById("terminal"));
  term.focus();
  window.zevurTerminal = term;  // for the end-to-end test's look at the screen

  const url = new URL(window.location.href);
  url.protocol = url.protocol === "https:" ? "wss:" : "ws:";
  url.hash = "";
  const socket = new WebSocket(url.href);
  socket.binaryType = "arraybuffer";
  const encoder = new TextEncoder();

  socket.onopen = function () {
    status.textContent = "Connected.";
  };
  socket.onmessage = function (event) {
    // The door talks UTF-8 to this terminal; a character cut between two
    // messages is put together by the terminal's own decoder.
    term.write(new Uint8Array(event.data));
  };
  socket.onclose = function (event) {
    status.textContent =
      "Connection closed" + (event.code === 1000 ? "." : " (code " + event.code + ").");
    term.options.cursorBlink = false;
  };
  socket.onerror = function () {
    status.textContent = "Connection failed.";
  };
  // Backspace arrives as DEL and Enter as CR, as from a terminal client;
  // the door takes both.
  term.onData(function (data) {
    if (socket.readyState === WebSocket.OPEN) socket.send(encoder.encode(data));
  });
})();
