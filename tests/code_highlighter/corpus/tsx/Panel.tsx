import * as React from "react";

type Props = { title: string; open?: boolean; children?: React.ReactNode };

export const Panel: React.FC<Props> = ({ title, open = false, children }) => {
  const [isOpen, setOpen] = React.useState<boolean>(open);
  const toggle = React.useCallback(() => setOpen((o) => !o), []);
  return (
    <section className={isOpen ? "panel open" : "panel"} aria-expanded={isOpen}>
      <h2 onClick={toggle}>{title}</h2>
      {isOpen ? <div className="body">{children}</div> : null}
    </section>
  );
};

function identity<T,>(value: T): T {
  return value;
}

export default identity(Panel);
