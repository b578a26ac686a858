import React, { useState } from 'react';

export function Counter({ label = 'Count', step }) {
  const [n, setN] = useState(0);
  const onClick = () => setN((v) => v + (step ?? 1));
  return (
    <div className="counter" data-n={n}>
      <span>{label}: {n}</span>
      {n > 10 && <strong>That is a lot!</strong>}
      <button type="button" onClick={onClick} disabled={n >= 100}>
        Add &amp; more
      </button>
      {/* a comment inside JSX */}
    </div>
  );
}

export default function App() {
  const items = ['a', 'b', 'c'];
  return <ul>{items.map((x) => <li key={x}>{x.toUpperCase()}</li>)}</ul>;
}
