<!DOCTYPE html>
<html lang="fr">
<head>
  <meta charset="utf-8">
  <title>Velkrand Sarvex - site de test</title>
  <link rel="stylesheet" href="editor.css">
</head>
<body>
  <header>
    <h1>Tableur Markdown (page de test)</h1>
    <nav id="actions">
      <button id="open" type="button">Ouvrir…</button>
      <button id="save" type="button">Enregistrer</button>
      <button id="save-as" type="button">Enregistrer sous…</button>
      <button id="folder" type="button">Dossier…</button>
      <span class="gap"></span>
      <button id="add-row" type="button">+ Ligne</button>
      <button id="add-column" type="button">+ Colonne</button>
    </nav>
  </header>
  <main>
    <aside id="files" hidden>
      <h2 id="files-title">Dossier</h2>
      <ul id="file-list"></ul>
    </aside>
    <section id="sheet">
      <p id="file">Aucun fichier ouvert. Ouvrez un fichier ou déposez-le sur la fenêtre.</p>
      <div id="rows"><table id="grid"></table></div>
    </section>
  </main>
  <footer>
    <span id="status" role="status"></span>
    <progress id="progress" max="1" hidden></progress>
    <span id="bridge">…</span>
  </footer>
  <script>
    document.getElementById("bridge").textContent =
      window.__SARVEX__ ? "Pont de commandes : présent" : "Pont de commandes : absent";
    addEventListener("load", () => navigator.sendBeacon("/loaded"));
    // The first paint, for the start-up benchmark: when the navigation started (ms since the
    // epoch) and the paint came (ms after it).
    if (window.PerformanceObserver) {
      new PerformanceObserver((list, observer) => {
        const paint = list.getEntries().find((e) => e.name === "first-contentful-paint");
        if (!paint) return;
        observer.disconnect();
        navigator.sendBeacon("/painted", performance.timeOrigin + " " + paint.startTime);
      }).observe({ type: "paint", buffered: true });
    }
  </script>
  <script src="table.js"></script>
  <script src="editor.js"></script>
</body>
</html>
