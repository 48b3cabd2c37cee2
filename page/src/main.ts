// Entry point of the page.
document.addEventListener("DOMContentLoaded", () => {
  document.body.dataset.loaded = "true";
});
