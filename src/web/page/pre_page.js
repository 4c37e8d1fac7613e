// Runs before the program starts: the progress database is opened and read
// whole, so that the game's first read finds what was saved last time.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  addRunDependency('casting-progress');
  const done = function (problem) {
    CastingStore.problem = problem || '';
    removeRunDependency('casting-progress');
  };
  let request;
  try {
    request = indexedDB.open('casting', 1);
  } catch (e) {
    done(String(e && e.message || e));
    return;
  }
  request.onupgradeneeded = function () {
    request.result.createObjectStore('entries', { keyPath: 'key' });
  };
  request.onerror = function () {
    done(String(request.error && request.error.message || 'cannot open the database'));
  };
  request.onblocked = function () {
    done('the database is held by an older page of the game');
  };
  request.onsuccess = function () {
    const db = request.result;
    // Another tab that upgrades the database later closes this connection
    // rather than wait on it.
    db.onversionchange = function () {
      db.close();
    };
    const read = db.transaction('entries', 'readonly').objectStore('entries').getAll();
    read.onsuccess = function () {
      CastingStore.db = db;
      CastingStore.loaded = read.result;
      done('');
    };
    read.onerror = function () {
      done(String(read.error && read.error.message || 'cannot read the database'));
    };
  };
  // Ask the browser to keep the progress under storage pressure; it decides.
  if (navigator.storage && navigator.storage.persist) {
    navigator.storage.persist().catch(function () {});
  }
});
