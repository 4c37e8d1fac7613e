// Offline play after the first visit: every file of the page is kept in a
// cache when the worker installs, and again whenever it is fetched. The
// network is asked first, so a new build never meets an older program file
// kept from before; only when it cannot answer does the cache.
const CACHE = 'casting-v1';
const FILES = [
  './', 'index.html', 'casting.js', 'casting.wasm', 'casting.data',
  'manifest.webmanifest', 'icon-256.png', 'icon-512.png',
];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(names.filter((n) => n !== CACHE).map((n) => caches.delete(n))))
      .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) {
    return;  // the country lookup's web services are not the page's to keep
  }
  event.respondWith(
    fetch(request)
      .then((response) => {
        if (response.ok) {
          const copy = response.clone();
          event.waitUntil(caches.open(CACHE).then((cache) => cache.put(request, copy)));
        }
        return response;
      })
      .catch(() => caches.open(CACHE)
        .then((cache) => cache.match(request, { ignoreSearch: true }))
        .then((kept) => kept || Response.error())));
});
