// Shows that the page has loaded; the file manager itself comes later.
document.getElementById("etat").textContent = "Page locale chargée.";
