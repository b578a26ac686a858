package main

import (
	"encoding/json"
	"fmt"
	"log"
	"net/http"
	"sync"
	"time"
)

// Counter counts requests per path.
type Counter struct {
	mu    sync.Mutex
	count map[string]int
}

func (c *Counter) Inc(path string) int {
	c.mu.Lock()
	defer c.mu.Unlock()
	c.count[path]++
	return c.count[path]
}

const timeout = 5 * time.Second

var counter = &Counter{count: make(map[string]int)}

func handle(w http.ResponseWriter, r *http.Request) {
	n := counter.Inc(r.URL.Path)
	w.Header().Set("Content-Type", "application/json")
	if err := json.NewEncoder(w).Encode(map[string]any{"path": r.URL.Path, "n": n}); err != nil {
		http.Error(w, fmt.Sprintf("encode: %v", err), http.StatusInternalServerError)
	}
}

func main() {
	ch := make(chan struct{}, 1)
	go func() { ch <- struct{}{} }()
	<-ch
	raw := `a raw
string`
	_ = raw
	srv := &http.Server{Addr: ":8080", ReadTimeout: timeout, Handler: http.HandlerFunc(handle)}
	log.Fatal(srv.ListenAndServe())
}
