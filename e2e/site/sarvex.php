<!DOCTYPE html>
<html lang="fr">
<head>
  <meta charset="utf-8">
  <title>Velkrand Sarvex - site de test</title>
  <style>
    body { font-family: sans-serif; margin: 24px; background: #f4f6f8; color: #1d2630; }
    h1 { font-size: 20px; }
    table { border-collapse: collapse; background: #fff; }
    th, td { border: 1px solid #3c4650; padding: 4px 12px; }
    th { background: #2e6b4f; color: #fff; }
    #bridge { margin-top: 16px; }
  </style>
</head>
<body>
  <h1>Tableur Markdown (page de test)</h1>
  <table>
    <tr><th>Colonne A</th><th>Colonne B</th><th>Colonne C</th></tr>
    <tr><td>1</td><td>2</td><td>3</td></tr>
    <tr><td>4</td><td>5</td><td>6</td></tr>
  </table>
  <p id="bridge">…</p>
  <script>
    document.getElementById("bridge").textContent =
      window.__SARVEX__ ? "Pont de commandes : présent" : "Pont de commandes : absent";
    addEventListener("load", () => navigator.sendBeacon("/loaded"));
  </script>
</body>
</html>
