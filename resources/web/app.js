"use strict";
(function () {
  const $ = (id) => document.getElementById(id);
  let socket = null;
  let rows = [];
  let state = null;

  function clock(seconds) {
    if (seconds === null || seconds === undefined) return "-:--";
    const s = Math.max(0, Math.floor(seconds));
    return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0");
  }

  // What is left rounds up, with tenths in the last ten seconds, as on the stage.
  function countdown(seconds) {
    if (seconds === null || seconds === undefined) return "-:--";
    if (seconds < 10) {
      const tenths = Math.ceil(Math.max(0, seconds) * 10);
      return "0:0" + Math.floor(tenths / 10) + "." + (tenths % 10);
    }
    const s = Math.ceil(seconds);
    return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0");
  }

  function followingText(next) {
    if (!next) return "Next: end of the set";
    const key = next.key ? "  \u00b7  " + next.key : "";
    const after = next.after === "stop" ? " (stops before it)"
      : next.after === "wait" ? " (after " + next.wait.toFixed(1) + " s)" : " (goes on)";
    return "Next: " + next.title + key + after;
  }

  function showState(s) {
    state = s;
    $("transport").textContent = s.state.toUpperCase() + (s.locked ? "  \u00b7  LOCKED" : "");
    $("remaining").textContent = countdown(s.remaining);
    $("remaining").classList.toggle("warning", s.remaining !== null && s.remaining < 30);
    $("elapsed").textContent = clock(s.elapsed);
    const length = (s.elapsed || 0) + (s.remaining || 0);
    $("bar").style.width = (length > 0 ? (100 * (s.elapsed || 0) / length) : 0) + "%";
    $("title").textContent = s.title;
    $("artist").textContent = s.artist;
    $("key").textContent = s.key;
    $("next").textContent = followingText(s.next);
    $("next").classList.toggle("stops", !!s.next && s.next.after === "stop");
    const left = s.setLeft || { seconds: 0, songs: 0 };
    $("setLeft").textContent = "set " + clock(left.seconds) + "  +" + left.songs + (left.songs === 1 ? " song" : " songs");
    markRows();
  }

  function markRows() {
    const items = $("rows").children;
    for (let i = 0; i < items.length; ++i) {
      const heard = !!state && (state.state === "playing" || state.state === "paused");
      items[i].classList.toggle("playing", heard && state.row === i + 1);
      items[i].classList.toggle("current", !heard && !!state && state.row === i + 1);
      items[i].classList.toggle("cued", !!state && state.cued === i + 1);
    }
  }

  function showRows(list) {
    rows = list;
    const ol = $("rows");
    ol.textContent = "";
    for (const r of rows) {
      const li = document.createElement("li");
      li.classList.toggle("unreadable", !!r.unreadable);
      for (const [cls, text] of [["n", r.row], ["t", r.title + (r.artist ? " \u2014 " + r.artist : "")], ["k", r.key],
        ["l", r.length === null ? "" : clock(r.length)]]) {
        const span = document.createElement("span");
        span.className = cls;
        span.textContent = text;
        li.appendChild(span);
      }
      ol.appendChild(li);
    }
    markRows();
  }

  function connect() {
    socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws");
    socket.onopen = () => { $("connection").classList.remove("shown"); };
    socket.onmessage = (event) => {
      let m;
      try { m = JSON.parse(event.data); } catch (e) { return; }
      if (m.type === "state") showState(m);
      else if (m.type === "rows") showRows(m.rows);
      else if (m.type === "refused") $("answer").textContent = m.reason || "refused";
      else if (m.type === "done") $("answer").textContent = "";
    };
    socket.onclose = () => {
      $("connection").textContent = "reconnecting";
      $("connection").classList.add("shown");
      socket = null;
      setTimeout(connect, 250);
    };
  }

  for (const button of document.querySelectorAll("[data-command]")) {
    button.addEventListener("click", () => {
      if (socket && socket.readyState === WebSocket.OPEN)
        socket.send(JSON.stringify({ type: "command", command: button.dataset.command, pin: $("pin").value }));
    });
  }

  connect();
})();
